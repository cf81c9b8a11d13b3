# The header, cookie and response-decoding steps of WebRequest: pure text routines.
target_sources(qm_http PRIVATE
    headers.cpp
    cookies.cpp
    decode_response.cpp
)
target_link_libraries(qm_http PUBLIC qm_regex)
