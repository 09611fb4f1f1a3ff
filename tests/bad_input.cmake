# The bad-input table: the built fadeblend on malformed inputs and failing
# output. Included from the top-level CMakeLists.txt; the binary's path comes
# in as FADEBLEND.
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(bad_input_test ${CMAKE_CURRENT_LIST_DIR}/bad_input_test.cpp)
target_link_libraries(bad_input_test PRIVATE GTest::gtest_main)
target_compile_definitions(bad_input_test PRIVATE FADEBLEND="$<TARGET_FILE:fadeblend>")
add_dependencies(bad_input_test fadeblend)
gtest_discover_tests(bad_input_test)
