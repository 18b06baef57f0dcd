// Included (with InterfaceStubEnd.h after it) around a class that expands an
// interface's whole table, IX_VTBL(Name), to define every slot: each answers
// E_NOTIMPL, so a test object overrides only the slots it needs.
//
//     #include "InterfaceStubBegin.h"
//     struct StubSite : IvxServerSite8 { IvxServerSite8_VTBL(StubSite) };
//     #include "InterfaceStubEnd.h"
//
// IUnknown's slots are defined too; a test object overrides them.
// No include guard: it may be included once per stub.
#pragma push_macro("KW_METHOD")
#pragma push_macro("KW_PURE")
#undef KW_METHOD
#undef KW_PURE
#define KW_METHOD(ret, name) ret name
#define KW_PURE \
    override { return E_NOTIMPL; }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
