# Windows tests run under Wine: one prefix, made once, and never two Wine tests at a time.
if(NOT TEST wine_prefix)
  add_test(NAME wine_prefix COMMAND env WINEDEBUG=-all wineboot --init)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine RESOURCE_LOCK wine)
endif()

function(add_wine_test name)
  add_test(NAME ${name} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine)
endfunction()
