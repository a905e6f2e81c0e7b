# vorn_module(NAME SOURCES... DEPENDS ...): one core library per subsystem folder.
# Core modules never link Qt Widgets; that is checked here so a page cannot creep into the core.
function(vorn_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(vorn_${name} STATIC ${M_SOURCES})
  target_include_directories(vorn_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vorn_${name} PUBLIC ${M_DEPENDS})
  foreach(dep IN LISTS M_DEPENDS)
    if(dep MATCHES "Widgets")
      message(FATAL_ERROR "core module ${name} must not link ${dep}")
    endif()
  endforeach()
endfunction()

# vorn_test(NAME SOURCES... DEPENDS ...): a GoogleTest executable registered with ctest.
function(vorn_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPENDS} vorn_test_support GTest::gtest GTest::gmock
    GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VORN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
