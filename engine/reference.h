// dbAnyReference and dbReference<T>: typed object identifiers, the reference members of the
// record classes (engine layer).
//
// A reference is the 32-bit object id of a record of table T, 0 for null. It owns nothing and
// says nothing about whether the record still lives. Its in-memory form is exactly its stored
// form (4 bytes), which lets a fetched array of references borrow the stored elements.
#pragma once

#include <cstdint>

#include "fileformat.h"

class dbAnyReference {
  public:
    dbAnyReference(dbFormat::oid_t oid = 0) : oid(oid) {}

    dbFormat::oid_t objectId() const { return oid; }
    bool isNull() const { return oid == 0; }

    bool operator==(const dbAnyReference& other) const { return oid == other.oid; }
    bool operator!=(const dbAnyReference& other) const { return oid != other.oid; }

  protected:
    dbFormat::oid_t oid;
};

template <class T>
class dbReference : public dbAnyReference {
  public:
    dbReference(dbFormat::oid_t oid = 0) : dbAnyReference(oid) {}
};

// The fetch and store code copies references as 4 stored bytes.
static_assert(sizeof(dbAnyReference) == 4);
static_assert(sizeof(dbReference<struct dbReferenceLayoutProbe>) == 4);
