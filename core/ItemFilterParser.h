// The item-filter text of the core's filter query: a category keyword or a
// class GUID, optionally ",ALL", then attribute clauses, read into a filter
// object that the store's query object makes.
#pragma once

#include "IvxsQuery.h"

// Reads text and, unless it is empty, asks query (slot 7) for a filter for
// the category or class the text names, then adds one condition per
// "ATTR=<id>,<kind><value>" clause. True when the text is accepted. *filter
// receives the filter the query object made, with the reference it gave; the
// caller releases it whatever the result. Numbers are read as wcstol/wcstoul
// read them (no digits give 0; "UVAL=-1" gives 0xFFFFFFFF) and kept to their
// low 32 bits; a GUID text that does not parse gives the null GUID. Text and
// filter must not be null; query may be null only for an empty text.
bool vxParseFilterText(const wchar_t* text, IvxsQuery* query, IUnknown** filter);
