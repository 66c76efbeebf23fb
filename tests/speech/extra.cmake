# Speech tests that record the private null sink must not hear each other or
# anyone else's sound, and they time what they hear: they run alone.
foreach(t speech_tst_espeaksound speech_tst_speechdvoice)
  if(t IN_LIST AREA_TESTS)
    set_tests_properties(${t} PROPERTIES RUN_SERIAL TRUE RESOURCE_LOCK nullsink)
  endif()
endforeach()
# Stop-then-destroy speaks and drops many short texts in turn.
if(speech_tst_stopdestroy IN_LIST AREA_TESTS)
  set_tests_properties(speech_tst_stopdestroy PROPERTIES TIMEOUT 600)
endif()
if(speech_tst_stopdestroy IN_LIST AREA_TESTS)
  set_tests_properties(speech_tst_stopdestroy PROPERTIES COST 70)
endif()
