# The base view's window under a display: relayout beside w3m, Page Down
# repaint beside wxHtmlWindow.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS html core base)
vlaw_bench(viewwindow view foundation ${wxWidgets_LIBRARIES})
target_include_directories(bench_viewwindow SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(bench_viewwindow PRIVATE ${wxWidgets_DEFINITIONS})
