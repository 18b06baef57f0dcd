/* The answers the core collects from its providers for one question
 * (IvxOrv3::GetAnswers): IvxAnswer, one provider's answer text, and
 * IEnumAnswers, the enumerator over them. */
#pragma once

#include "Unknown.h"

/* Slot 3: *text receives a new length-prefixed copy of the answer (null for
 * an answer without text) and S_OK; E_POINTER for a null text argument.
 * Slot 4: the answering provider's GUID. */
/* clang-format off */
#define IvxAnswer_METHODS(I)                                      \
    KW_METHOD(HRESULT, GetText)(KW_THIS_(I) OLECHAR * *text) KW_PURE \
    KW_METHOD(HRESULT, GetID)(KW_THIS_(I) GUID * provider) KW_PURE
/* clang-format on */
#define IvxAnswer_VTBL(I) IUnknown_VTBL(I) IvxAnswer_METHODS(I)

/* {30aad4e9-eee2-44f9-abdc-91fe01134a1e} */
KW_DEFINE_IID(IvxAnswer, 0x30aad4e9, 0xeee2, 0x44f9, 0xab, 0xdc, 0x91, 0xfe, 0x01, 0x13, 0x4a,
              0x1e);
KW_INTERFACE(IvxAnswer, IUnknown);

/* One enumerator is used by one thread at a time.
 * Slot 3: up to n answers from the cursor, each with one reference; both out
 * arguments are required (E_POINTER). S_OK when *fetched == n (n = 0
 * included), else S_FALSE.
 * Slot 4: S_OK when n answers were passed (also when that reaches the end)
 * and for n = 0; S_FALSE when the end came first.
 * Slot 5: back to the first answer.
 * Slot 6: an enumerator over the same answers at the same cursor. */
/* clang-format off */
#define IEnumAnswers_METHODS(I)                                                              \
    KW_METHOD(HRESULT, Next)(KW_THIS_(I) ULONG n, IvxAnswer * *answers, ULONG * fetched) KW_PURE \
    KW_METHOD(HRESULT, Skip)(KW_THIS_(I) ULONG n) KW_PURE                                    \
    KW_METHOD(HRESULT, Reset)(KW_THIS(I)) KW_PURE                                            \
    KW_METHOD(HRESULT, Clone)(KW_THIS_(I) IEnumAnswers * *out) KW_PURE
/* clang-format on */
#define IEnumAnswers_VTBL(I) IUnknown_VTBL(I) IEnumAnswers_METHODS(I)

/* {4200a61c-4442-4b29-9f1b-d03e73fa5993} */
KW_DEFINE_IID(IEnumAnswers, 0x4200a61c, 0x4442, 0x4b29, 0x9f, 0x1b, 0xd0, 0x3e, 0x73, 0xfa, 0x59,
              0x93);
KW_INTERFACE(IEnumAnswers, IUnknown);
