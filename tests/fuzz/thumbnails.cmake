# The thumbnail cache reads text chunks of PNGs that other programs wrote: that reader is
# Qt-free and built here on its own.
find_package(ZLIB REQUIRED)
qm_add_fuzzer(fuzz_png_text ${CMAKE_CURRENT_SOURCE_DIR}/png_text.cpp ${PROJECT_SOURCE_DIR}/thumbnails/png_text.cpp
              ZLIB::ZLIB)
target_include_directories(fuzz_png_text PRIVATE ${PROJECT_SOURCE_DIR})
