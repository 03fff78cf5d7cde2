# The self-test through the program reads its scans with text recognition in
# supervised workers whose stall limits are seconds of wall time: it runs
# alone, so a machine busy with the other tests cannot make a healthy worker
# look hung. Read by CTest after the discovered tests.
set_tests_properties(SelfTestProgram.RedactsItsFolderAndRefusesASecondTry PROPERTIES RUN_SERIAL TRUE)
