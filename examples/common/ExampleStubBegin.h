// Included (with ExampleStubEnd.h after it) inside a C++ class body that
// expands interface method lists, IX_METHODS(Name): every slot listed gets a
// body that answers E_NOTIMPL, so an example object overrides only the slots
// it uses.
//
//     struct ItemUIStubs : IvxItemUI5 {
//     #include "ExampleStubBegin.h"
//         IvxItemUI_METHODS(ItemUIStubs) ...
//     #include "ExampleStubEnd.h"
//     };
//
// No include guard: it is included once per stub class.
#pragma push_macro("KW_METHOD")
#pragma push_macro("KW_PURE")
#undef KW_METHOD
#undef KW_PURE
#define KW_METHOD(ret, name) ret name
#define KW_PURE \
    override { return E_NOTIMPL; }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
