#pragma once

#include <QString>

// Lookups in the Public Suffix List, compiled into the program from the system's copy.
//
// The table holds every line of the list that does not start with "//", as written (blank
// lines, wildcard and exception rules included), compared case-insensitively. It is built on
// first use and lives until the program ends.
//
// Thread: any thread; the table is built once under the C++ static-initialisation guarantee.

// The registrable part of a host without its public suffix and a leading "www.":
// "www.photos.example.co.uk" gives "photos.example".
QString DomainWithoutPublicSuffix(const QString& host);

// Whether the domain is a public suffix under the list's rules (wildcards and exceptions
// applied; a single label always is), so that no cookie may be set for it.
bool IsPublicSuffix(const QString& domain);
