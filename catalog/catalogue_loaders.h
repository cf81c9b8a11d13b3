#pragma once

#include <cstddef>

#include "catalog/catalogues.h"
#include "text/types.h"

namespace qm::catalog {

// A list larger than this is a failed load: the real lists are tens of kilobytes, and a
// runaway body must not fill memory.
inline constexpr std::size_t CatalogueMaxBytes = std::size_t{16} * 1024 * 1024;

// Each fetches its list from SiteHost over http. Anything but a JSON array (no answer, an
// error status, a body that is not JSON, an object, an oversized body) gives no elements
// and the reason. They may run on any thread.
Loaded<Hero> LoadHeroes();
Loaded<Item> LoadItems();
Loaded<Inscription> LoadInscriptions();

// The same from a list body already fetched (the bytes as the server sent them).
Loaded<Hero> ReadHeroes(const text::Bytes& body);
Loaded<Item> ReadItems(const text::Bytes& body);
Loaded<Inscription> ReadInscriptions(const text::Bytes& body);

}  // namespace qm::catalog
