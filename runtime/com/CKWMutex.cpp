// CKWMutex: the parts that are not inline.
#include "runtime/com/CKWMutex.h"

// The lock word owns no resource; the destructor anchors the table.
CKWMutex::~CKWMutex() = default;
