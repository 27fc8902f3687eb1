# The document window under a display (run it through scripts/xvfb-wm.sh):
# a 1 MB document from the opener to its first hit painted, in process and
# through the document server on loopback, beside w3m and LibreOffice, keys
# while the text's tail arrives, memory over open/close. It starts the
# document server and makes its base with the sample base tool, both built
# with it.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS aui html core base)
vlaw_bench(docwindow docwindows shell connect view samplegen service search storage searchcore
           recorddb users foundation ${wxWidgets_LIBRARIES})
target_include_directories(bench_docwindow SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(bench_docwindow PRIVATE ${wxWidgets_DEFINITIONS})
add_dependencies(bench_docwindow docserver samplebase)
