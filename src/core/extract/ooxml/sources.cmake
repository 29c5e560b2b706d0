# The readers of presentations and workbooks, on the DOCX reader's package layer.
target_sources(vellumark_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ooxmlkinds.cpp ${CMAKE_CURRENT_LIST_DIR}/ooxmlkinds.h
    ${CMAKE_CURRENT_LIST_DIR}/opcpackage.cpp ${CMAKE_CURRENT_LIST_DIR}/opcpackage.h
    ${CMAKE_CURRENT_LIST_DIR}/pptxtotext.cpp ${CMAKE_CURRENT_LIST_DIR}/pptxtotext.h
    ${CMAKE_CURRENT_LIST_DIR}/xlsxtotext.cpp ${CMAKE_CURRENT_LIST_DIR}/xlsxtotext.h
    ${CMAKE_CURRENT_LIST_DIR}/cellformat.cpp ${CMAKE_CURRENT_LIST_DIR}/cellformat.h
)
