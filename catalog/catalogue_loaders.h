#pragma once

#include <cstddef>
#include <stop_token>

#include "catalog/catalogues.h"
#include "text/types.h"

namespace qm::catalog {

// A list larger than this is a failed load: the real lists are tens of kilobytes, and a
// runaway body must not fill memory.
inline constexpr std::size_t CatalogueMaxBytes = std::size_t{16} * 1024 * 1024;

// Each fetches its list from SiteHost over http. Anything but a JSON array (no answer, an
// error status, a body that is not JSON, an object, an oversized body, an answer too
// slow) gives no elements and the reason; a stop request ends the fetch at once, with
// the reason "stopped". They may run on any thread.
Loaded<Hero> LoadHeroes(std::stop_token stop = {});
Loaded<Item> LoadItems(std::stop_token stop = {});
Loaded<Inscription> LoadInscriptions(std::stop_token stop = {});

// The same from a list body already fetched (the bytes as the server sent them).
Loaded<Hero> ReadHeroes(const text::Bytes& body);
Loaded<Item> ReadItems(const text::Bytes& body);
Loaded<Inscription> ReadInscriptions(const text::Bytes& body);

}  // namespace qm::catalog
