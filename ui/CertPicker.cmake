target_sources(tarnovel_core PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} /
               CertPicker.cpp ${CMAKE_CURRENT_SOURCE_DIR} / PinPrompt.cpp)
