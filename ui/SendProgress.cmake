target_sources(tarnovel_core PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} / SendProgress.cpp)
