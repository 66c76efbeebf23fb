# Stop-then-destroy speaks and drops many short texts in turn.
if(speech_tst_stopdestroy IN_LIST AREA_TESTS)
  set_tests_properties(speech_tst_stopdestroy PROPERTIES TIMEOUT 600)
endif()
if(speech_tst_stopdestroy IN_LIST AREA_TESTS)
  set_tests_properties(speech_tst_stopdestroy PROPERTIES COST 70)
endif()
