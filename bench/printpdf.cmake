# Printing a 1 MB base view document to PDF under a display, beside
# LibreOffice converting the same text as HTML to PDF in the same run.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
vlaw_bench(printpdf view foundation ${wxWidgets_LIBRARIES})
target_include_directories(bench_printpdf SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(bench_printpdf PRIVATE ${wxWidgets_DEFINITIONS})
