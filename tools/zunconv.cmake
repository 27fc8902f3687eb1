# zunConv: the stand-in document converter that the conversion request runs
# from the program's folder (see zunconv.cpp).
add_executable(zunconv ${CMAKE_CURRENT_SOURCE_DIR}/zunconv.cpp)
set_target_properties(zunconv PROPERTIES OUTPUT_NAME zunConv)
