find_package(Xapian REQUIRED CONFIG)
vlaw_bench(speedsearch samplegen search storage searchcore recorddb foundation ${XAPIAN_LIBRARIES})
target_compile_definitions(bench_speedsearch PRIVATE VLAW_BENCH_CACHE_DIR="${CMAKE_BINARY_DIR}/bench-cache")
