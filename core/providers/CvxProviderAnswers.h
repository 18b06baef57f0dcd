// The answers the core collects from its providers: CvxAnswer, one
// provider's answer to a question, and CvxEnumAnswers, the enumerator the
// host receives over them.
#pragma once

#include <cstdint>
#include <vector>

#include "IvxAnswer.h"
#include "runtime/com/ComObject.h"

// The answering provider's GUID and an owned length-prefixed text (null for
// an answer without text). Made through CKWComObject<CvxAnswer>; its count
// changes under the process-wide reference-count lock, so answers may pass
// between threads.
class CvxAnswer : public IvxAnswer, public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    KW_BEGIN_COM_MAP(CvxAnswer)
    KW_COM_INTERFACE_ENTRY(IvxAnswer)
    KW_END_COM_MAP()

    CvxAnswer() = default;
    ~CvxAnswer();

    // Stores provider and a copy of text (null stays null): S_OK, or
    // E_OUTOFMEMORY when a non-null text cannot be copied.
    HRESULT Init(GUID provider, const OLECHAR* text);

    // IvxAnswer
    HRESULT GetText(OLECHAR** text) override;
    HRESULT GetID(GUID* provider) override;

private:
    GUID provider_{};
    OLECHAR* text_ = nullptr;  // owned
};

// A vector of answers, each with one reference, and a cursor. Its count
// changes without a lock: one thread uses an enumerator at a time. Made
// through CKWComObject<CvxEnumAnswers>.
class CvxEnumAnswers : public IEnumAnswers, public CKWComObjectRootEx<CKWComSingleThreadModel> {
public:
    KW_BEGIN_COM_MAP(CvxEnumAnswers)
    KW_COM_INTERFACE_ENTRY(IEnumAnswers)
    KW_END_COM_MAP()

    CvxEnumAnswers() = default;
    // Releases every answer.
    ~CvxEnumAnswers();

    // Appends answer with a reference of its own and puts the cursor back to
    // the first answer: S_OK; E_POINTER for null.
    HRESULT Add(IvxAnswer* answer);

    // IEnumAnswers. Clone throws a failed creation as a long.
    HRESULT Next(ULONG n, IvxAnswer** answers, ULONG* fetched) override;
    HRESULT Skip(ULONG n) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumAnswers** out) override;

private:
    std::vector<IvxAnswer*> answers_;  // one reference each
    size_t cursor_ = 0;                // 0 <= cursor_ <= answers_.size()
};
