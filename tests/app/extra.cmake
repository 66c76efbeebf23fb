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
# Following the voice records the private null sink to hear the sleep
# timer's fade: no other test may play sound meanwhile.
set_tests_properties(app_tst_follow PROPERTIES RUN_SERIAL TRUE RESOURCE_LOCK nullsink)
# It reads with real voices several times over, and the speech service's
# waiting words may take a few readings to come about.
set_tests_properties(app_tst_follow PROPERTIES TIMEOUT 600)
