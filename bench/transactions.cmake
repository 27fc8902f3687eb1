find_package(PkgConfig REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
vlaw_bench(transactions recorddb PkgConfig::SQLITE3)
