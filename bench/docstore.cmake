find_package(PkgConfig REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
vlaw_bench(docstore samplegen search storage searchcore recorddb foundation PkgConfig::SQLITE3 ZLIB::ZLIB)
target_compile_definitions(bench_docstore PRIVATE VLAW_BENCH_CACHE_DIR="${CMAKE_BINARY_DIR}/bench-cache")
