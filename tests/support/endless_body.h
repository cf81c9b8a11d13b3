#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace qm::test {

// A body of `every`-spaced chunks of `chunk` bytes (picture bytes first) without end, made
// as it is sent: none of it is held by the test. It stops when the client goes, and after
// a minute whatever the client does.
void EndlessBody(httplib::Response& response, std::size_t chunk, std::chrono::milliseconds every,
                 const char* type = "image/jpeg");

// A body of `length` bytes with its length announced, made as it is sent.
void AnnouncedBody(httplib::Response& response, std::size_t length, const char* type = "image/jpeg");

}  // namespace qm::test
