find_package(SQLite3 REQUIRED)
find_package(Xapian REQUIRED CONFIG)
vlaw_bench(moduleindex search storage searchcore foundation SQLite::SQLite3 ${XAPIAN_LIBRARIES})
