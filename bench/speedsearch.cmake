find_package(Xapian REQUIRED CONFIG)
vlaw_bench(speedsearch samplegen search storage searchcore foundation ${XAPIAN_LIBRARIES})
