// The answer objects and their enumerator.
#include "core/providers/CvxProviderAnswers.h"

#include "runtime/com/TaskMemory.h"

CvxAnswer::~CvxAnswer() { kwFreeString(&text_); }

HRESULT CvxAnswer::Init(GUID provider, const OLECHAR* text) {
    OLECHAR* copy = nullptr;
    if (text != nullptr) {
        copy = kwAllocString(text);
        if (copy == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    kwFreeString(&text_);
    provider_ = provider;
    text_ = copy;
    return S_OK;
}

HRESULT CvxAnswer::GetText(OLECHAR** text) {
    if (text == nullptr) {
        return E_POINTER;
    }
    *text = nullptr;
    if (text_ == nullptr) {
        return S_OK;
    }
    *text = kwAllocString(text_);
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CvxAnswer::GetID(GUID* provider) {
    if (provider == nullptr) {
        return E_POINTER;
    }
    *provider = provider_;
    return S_OK;
}

CvxEnumAnswers::~CvxEnumAnswers() {
    for (IvxAnswer* answer : answers_) {
        answer->Release();
    }
}

HRESULT CvxEnumAnswers::Add(IvxAnswer* answer) {
    if (answer == nullptr) {
        return E_POINTER;
    }
    answers_.push_back(answer);
    answer->AddRef();
    cursor_ = 0;
    return S_OK;
}

HRESULT CvxEnumAnswers::Next(ULONG n, IvxAnswer** answers, ULONG* fetched) {
    if (answers == nullptr || fetched == nullptr) {
        return E_POINTER;
    }
    ULONG given = 0;
    for (; given < n && cursor_ < answers_.size(); ++given, ++cursor_) {
        answers[given] = answers_[cursor_];
        answers[given]->AddRef();
    }
    *fetched = given;
    return given == n ? S_OK : S_FALSE;
}

HRESULT CvxEnumAnswers::Skip(ULONG n) {
    if (n == 0) {
        return S_OK;
    }
    if (cursor_ == answers_.size()) {
        return S_FALSE;
    }
    const size_t left = answers_.size() - cursor_;
    if (n > left) {
        cursor_ = answers_.size();
        return S_FALSE;
    }
    cursor_ += n;
    return S_OK;
}

HRESULT CvxEnumAnswers::Reset() {
    cursor_ = 0;
    return S_OK;
}

HRESULT CvxEnumAnswers::Clone(IEnumAnswers** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    CkwComPtr<CvxEnumAnswers> clone;
    clone.Attach(CKWComObject<CvxEnumAnswers>::CreateInstanceOrThrow());
    clone->answers_.reserve(answers_.size());
    for (IvxAnswer* answer : answers_) {
        clone->answers_.push_back(answer);
        answer->AddRef();
    }
    clone->cursor_ = cursor_;
    *out = clone.Detach();
    return S_OK;
}
