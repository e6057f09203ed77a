# Small helpers so every folder declares its library, program or test in one call.

set(VX_PCH_CORE <QtCore/QString> <QtCore/QVariant> <QtCore/QList> <QtCore/QHash> <QtCore/QMap>
                <QtCore/QDateTime> <QtCore/QObject> <QtCore/QByteArray> <QtCore/QStringList>)
set(VX_PCH_WIDGETS ${VX_PCH_CORE} <QtWidgets/QWidget> <QtWidgets/QDialog> <QtWidgets/QLabel>
                <QtWidgets/QPushButton> <QtWidgets/QLineEdit> <QtWidgets/QLayout>
                <QtWidgets/QTableView> <QtGui/QPainter>)

function(_vx_pch target kind)
  if(VX_PCH)
    if(kind STREQUAL "WIDGETS")
      target_precompile_headers(${target} PRIVATE ${VX_PCH_WIDGETS})
    else()
      target_precompile_headers(${target} PRIVATE ${VX_PCH_CORE})
    endif()
  endif()
endfunction()

# vx_library(NAME <target> [WIDGETS] SOURCES ... LIBS ...)
# A static library whose public include root is src/, so code includes "app/log.h".
function(vx_library)
  cmake_parse_arguments(A "WIDGETS" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${A_NAME} STATIC ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS})
  if(A_WIDGETS)
    _vx_pch(${A_NAME} WIDGETS)
  else()
    _vx_pch(${A_NAME} CORE)
  endif()
endfunction()

# vx_test(NAME <test> SOURCES ... LIBS ... [WIDGETS] [DATA] [TIMEOUT s])
# One Qt Test executable run by CTest. Window tests run offscreen; DATA marks tests that run
# against both databases (they read VX_TEST_PG themselves).
function(vx_test)
  cmake_parse_arguments(A "WIDGETS;DATA" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE Qt6::Test ${A_LIBS})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${A_NAME} PRIVATE
    VX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${A_NAME} COMMAND ${A_NAME})
  set(env "QT_QPA_PLATFORM=offscreen" "LC_ALL=C.UTF-8" "VX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${A_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${A_TIMEOUT})
  if(A_DATA)
    set_property(TEST ${A_NAME} APPEND PROPERTY LABELS data)
  endif()
endfunction()

# vx_http_test(<test>)
# A test program's second run with every test through a vxserver over HTTP (the shared test
# world of tests/common reads VX_TEST_TRANSPORT), on the same databases.
function(vx_http_test name)
  add_test(NAME ${name}_http COMMAND ${name})
  get_test_property(${name} ENVIRONMENT env)
  get_test_property(${name} TIMEOUT timeout)
  set_tests_properties(${name}_http PROPERTIES ENVIRONMENT "${env};VX_TEST_TRANSPORT=http"
    TIMEOUT ${timeout} LABELS "data;http")
  if(TARGET vxserver)
    add_dependencies(${name} vxserver)
  endif()
endfunction()
