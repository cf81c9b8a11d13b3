# The thumbnail cache reads text chunks of PNGs that other programs wrote. That reader is
# Qt-free, so it is built here on its own (with the platform's reads), without the rest of the
# thumbnail library.
find_package(ZLIB REQUIRED)
add_library(qm_png_text_fuzz STATIC ${PROJECT_SOURCE_DIR}/thumbnails/png_text.cpp)
target_include_directories(qm_png_text_fuzz PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qm_png_text_fuzz PUBLIC qm_platform ZLIB::ZLIB)
qm_add_fuzzer(fuzz_png_text ${CMAKE_CURRENT_SOURCE_DIR}/png_text.cpp qm_png_text_fuzz)
