# The instance tests start the real program.
foreach(t ${AREA_TESTS})
  add_dependencies(${t} tessavon-reader)
endforeach()
set_tests_properties(app_tst_instance PROPERTIES TIMEOUT 240)
set_tests_properties(app_tst_killtest PROPERTIES TIMEOUT 600)
# Random input runs about a minute a seed under the test's own X server.
set_tests_properties(app_tst_randominput PROPERTIES TIMEOUT 900)
# The window-polish test waits out a hint's ten seconds and restarts the
# window with speech several times.
set_tests_properties(app_tst_polish PROPERTIES TIMEOUT 600)
# Recording records the same chapter in every format and a book per chapter.
set_tests_properties(app_tst_recording PROPERTIES TIMEOUT 900)
# It reads with real voices several times over, and the speech service's
# waiting words may take a few readings to come about.
set_tests_properties(app_tst_follow PROPERTIES TIMEOUT 600)
# The window read through the accessibility bus as a screen reader reads it:
# each check runs the real program under the test run's X server with a
# session bus and an accessibility bus of its own (a11y/run-a11y.sh); the
# screen reader check runs Orca itself there.
foreach(check names pagetext keyboard announcements screenreader)
  # A folder each: the programs of checks running side by side must not
  # share an instance lock.
  set(testTmpA11y ${CMAKE_BINARY_DIR}/t/a11y-${check})
  file(MAKE_DIRECTORY ${testTmpA11y})
  add_test(NAME app_a11y_${check}
    COMMAND ${areaDir}/a11y/run-a11y.sh $<TARGET_FILE:tessavon-reader> ${check}.py)
  set_tests_properties(app_a11y_${check} PROPERTIES
    ENVIRONMENT "LC_ALL=C.UTF-8;TMPDIR=${testTmpA11y}"
    TIMEOUT 600 LABELS "app;a11y" SKIP_RETURN_CODE 77)
endforeach()
# The longest tests start first, so that on a fresh build folder (no timing
# file of an earlier run) no long test is left to run alone at the end.
set_tests_properties(app_tst_randominput PROPERTIES COST 200)
set_tests_properties(app_tst_recording PROPERTIES COST 120)
set_tests_properties(app_tst_polish app_tst_follow PROPERTIES COST 80)
set_tests_properties(app_tst_reading app_tst_killtest PROPERTIES COST 40)
