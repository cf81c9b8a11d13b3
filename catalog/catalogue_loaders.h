#pragma once

#include <cstddef>

#include "platform/window_interface.h"
#include "catalog/catalogues.h"
#include "text/types.h"

namespace qm::catalog {

// A list larger than this is treated like a failed fetch (empty list, count 0): the real
// lists are tens of kilobytes, and a runaway body must not fill memory with rows.
inline constexpr std::size_t CatalogueMaxBytes = std::size_t{16} * 1024 * 1024;

// Each fetches its list from SiteHost over http, keeps it in its document under "data",
// stores the element count and appends one row per element to its report list. Anything
// but a JSON array (no answer, an error status, a body that is not JSON, an object, an
// oversized body) leaves the count 0 and adds no rows. Members missing from an element
// give empty cells; numbers are shown as their decimal text.
// They may run on any thread: they use only the thread-safe list operations.
void LoadHeroCatalogue(platform::WindowInterface& window, Catalogues& catalogues);
void LoadItemCatalogue(platform::WindowInterface& window, Catalogues& catalogues);
void LoadMingCatalogue(platform::WindowInterface& window, Catalogues& catalogues);

// The same from a list body already fetched (the bytes as the server sent them).
void FillHeroCatalogue(platform::WindowInterface& window, Catalogues& catalogues, const text::Bytes& body);
void FillItemCatalogue(platform::WindowInterface& window, Catalogues& catalogues, const text::Bytes& body);
void FillMingCatalogue(platform::WindowInterface& window, Catalogues& catalogues, const text::Bytes& body);

}  // namespace qm::catalog
