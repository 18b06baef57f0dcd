# Compiles every public header on its own, and all of them together, as a
# host or provider would include it: as C11 under -Wall -Wextra -Wpedantic,
# and as C++17 and C++20 under the strictest flags a consumer may use. The
# headers are found by a glob, so a header added to include/ is checked from
# its first build on; the generated vxOrvVersion.h is checked with them.
file(GLOB kw_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
list(APPEND kw_public_headers ${KW_VERSION_HEADER})

set(kw_check_dir ${PROJECT_BINARY_DIR}/header-checks)
set(kw_check_c_sources "")
set(kw_check_cxx_sources "")
set(kw_all_includes "")
foreach(header ${kw_public_headers})
  get_filename_component(name ${header} NAME)
  get_filename_component(stem ${header} NAME_WE)
  # Twice: a header must also survive being included again. The declaration
  # keeps the C unit of a header of macros alone from being empty.
  set(content "#include <vxorv/${name}>\n#include <vxorv/${name}>\ntypedef int kw_header_check;\n")
  string(APPEND kw_all_includes "#include <vxorv/${name}>\n")
  file(CONFIGURE OUTPUT ${kw_check_dir}/${stem}.c CONTENT "${content}" @ONLY)
  file(CONFIGURE OUTPUT ${kw_check_dir}/${stem}.cpp CONTENT "${content}" @ONLY)
  list(APPEND kw_check_c_sources ${kw_check_dir}/${stem}.c)
  list(APPEND kw_check_cxx_sources ${kw_check_dir}/${stem}.cpp)
endforeach()
file(CONFIGURE OUTPUT ${kw_check_dir}/all-headers.c CONTENT "${kw_all_includes}" @ONLY)
file(CONFIGURE OUTPUT ${kw_check_dir}/all-headers.cpp CONTENT "${kw_all_includes}" @ONLY)
list(APPEND kw_check_c_sources ${kw_check_dir}/all-headers.c)
list(APPEND kw_check_cxx_sources ${kw_check_dir}/all-headers.cpp)

add_library(kw_header_check_c11 OBJECT ${kw_check_c_sources})
set_target_properties(kw_header_check_c11 PROPERTIES
  C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(kw_header_check_c11 PRIVATE -Wall -Wextra -Wpedantic -Werror)
target_link_libraries(kw_header_check_c11 PRIVATE vxOrv_headers)

foreach(std 17 20)
  add_library(kw_header_check_cxx${std} OBJECT ${kw_check_cxx_sources})
  set_target_properties(kw_header_check_cxx${std} PROPERTIES
    CXX_STANDARD ${std} CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  target_compile_options(kw_header_check_cxx${std} PRIVATE -Wall -Wextra -Wpedantic
    -Wold-style-cast -Wextra-semi -Wconversion -Werror)
  target_link_libraries(kw_header_check_cxx${std} PRIVATE vxOrv_headers)
endforeach()
