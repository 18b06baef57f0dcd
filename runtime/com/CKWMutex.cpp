// CKWMutex: the parts that are not inline.
#include "runtime/com/CKWMutex.h"

CKWMutex::~CKWMutex() { pthread_mutex_destroy(&mutex_); }
