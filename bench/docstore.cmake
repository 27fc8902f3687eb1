find_package(PkgConfig REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
vlaw_bench(docstore samplegen storage recorddb foundation PkgConfig::SQLITE3 ZLIB::ZLIB)
