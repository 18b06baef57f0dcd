#!/usr/bin/env bash
# Rebuilds the seeds named after the hand-written golden files of the stream
# and provider cache tests (annotated hex; '#' starts a comment). Needs xxd.
# The other corpus files (named by their hashes) are inputs that fuzzing
# found, merged to the ones that add coverage, and reproducers (null-in-name,
# huge-time).
set -euo pipefail
cd "$(dirname "$0")"
golden=../tests/runtime/stream/golden
seed() {  # corpus, golden name
    mkdir -p "corpus/$1"
    sed 's/#.*//' "$golden/$2.hex" | xxd -r -p > "corpus/$1/$2"
}
for g in header_default header_directory values_le values_be; do seed StreamHeader $g; done
for g in header_default values_le values_be; do seed TypedValues $g; done
cache_golden=../tests/core/providers/golden
for g in cache_one_module cache_one_module_be cache_full_record cache_cut_in_third_module \
         cache_huge_counts; do
    mkdir -p corpus/ProviderCache
    sed 's/#.*//' "$cache_golden/$g.hex" | xxd -r -p > "corpus/ProviderCache/$g"
done
for g in compound_simple compound_nested compound_be header_directory; do seed CompoundDirectory $g; done
