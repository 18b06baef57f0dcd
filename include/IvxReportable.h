/* Reports on an item and the files it adds to a technical-support bundle. */
#pragma once

#include "IvxItemUI.h"

/* The host's report object. The aggregate item calls only slot 9, which
 * takes no arguments and whose result it ignores; the slots before it belong
 * to the host and the providers. In C++ their placeholder bodies spare
 * implementers from writing them out. */
#ifdef __cplusplus
#define KW_REPORT_SLOT(I, n) \
    virtual HRESULT ReportSlot##n() { return E_NOTIMPL; }
#else
#define KW_REPORT_SLOT(I, n) KW_METHOD(HRESULT, ReportSlot##n)(KW_THIS(I)) KW_PURE
#endif
/* clang-format off */
#define IvxReport_METHODS(I)                                                 \
    KW_REPORT_SLOT(I, 3)                                                     \
    KW_REPORT_SLOT(I, 4)                                                     \
    KW_REPORT_SLOT(I, 5)                                                     \
    KW_REPORT_SLOT(I, 6)                                                     \
    KW_REPORT_SLOT(I, 7)                                                     \
    KW_REPORT_SLOT(I, 8)                                                     \
    /* 9 */ KW_METHOD(HRESULT, ReportMethod9)(KW_THIS(I)) KW_PURE
/* clang-format on */
#define IvxReport_VTBL(I) IUnknown_VTBL(I) IvxReport_METHODS(I)
KW_INTERFACE(IvxReport, IUnknown);

/* Slots 3-5. */
/* clang-format off */
#define IvxReportable_METHODS(I) \
    /* 3 */ KW_METHOD(HRESULT, GenerateReport)(KW_THIS_(I) const OLECHAR* reportURL, const OLECHAR* reportPath, uint32_t reportOptions, IvxReport* report) KW_PURE \
    /* 4 */ KW_METHOD(HRESULT, GetDisplayName)(KW_THIS_(I) OLECHAR** name) KW_PURE \
    /* 5 */ KW_METHOD(HRESULT, GetDisplayIcon)(KW_THIS_(I) vxIconType type, void** icon) KW_PURE
/* clang-format on */
#define IvxReportable_VTBL(I) IUnknown_VTBL(I) IvxReportable_METHODS(I)

/* {392574d4-4d33-4bec-898a-0a80be0255f8} */
KW_DEFINE_IID(IvxReportable, 0x392574d4, 0x4d33, 0x4bec, 0x89, 0x8a, 0x0a, 0x80, 0xbe, 0x02, 0x55,
              0xf8);
KW_INTERFACE(IvxReportable, IUnknown);

/* Slots 3-4. */
/* clang-format off */
#define IvxTechSupport_METHODS(I) \
    /* 3 */ KW_METHOD(HRESULT, GetSupportFileListing)(KW_THIS_(I) const OLECHAR* systemIP, IvxTechSupportFiles* supportFiles) KW_PURE \
    /* 4 */ KW_METHOD(HRESULT, CreateSupportFile)(KW_THIS_(I) const OLECHAR* systemIP, const OLECHAR* fileName, const OLECHAR* targetPath, OLECHAR** createdFileName) KW_PURE
/* clang-format on */
#define IvxTechSupport_VTBL(I) IUnknown_VTBL(I) IvxTechSupport_METHODS(I)

/* {dd4bd904-ba32-4bfa-aa5e-b497c0037e26} */
KW_DEFINE_IID(IvxTechSupport, 0xdd4bd904, 0xba32, 0x4bfa, 0xaa, 0x5e, 0xb4, 0x97, 0xc0, 0x03, 0x7e,
              0x26);
KW_INTERFACE(IvxTechSupport, IUnknown);
