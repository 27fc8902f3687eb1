find_package(SQLite3 REQUIRED)
find_package(Xapian REQUIRED CONFIG)
vlaw_bench(attrsearch samplegen search storage searchcore recorddb foundation SQLite::SQLite3
           ${XAPIAN_LIBRARIES})
