# The sources compiled alone in the unity builds (VLAW_UNITY): each defines a
# file-local helper, type or constant under a name that another source of its
# target defines too (a redefinition, or an overload that would take the other
# source's calls), or includes a header whose names collide with one another
# source includes. Renaming the pair lets a source go back into its target's
# units; a small helper many test files need (a text in code page 1251, the
# bytes of a stream) is defined once in a header of tests/common and taken
# in with a using-declaration, never copied into each file.
set(vlaw_unity_alone_src
    admin/vjobprogress.cpp
    admin/vpagejobs.cpp
    admin/vupdatejobs.cpp
    admin/vwxusersdlg.cpp
    connect/vrequestroad.cpp
    connect/vservercontrol.cpp
    connect/vupdateclient.cpp
    docwindows/vrutownd_edit.cpp
    docwindows/vwxdocservices.cpp
    docwindows/vwxdoctextedit.cpp
    docwindows/vwxdocwindow.cpp
    docwindows/vwxspelling.cpp
    lists/vlawlistdoc.cpp
    lists/vlawlistrenderer.cpp
    lists/vsmarceritem.cpp
    search/vsconditioneval.cpp
    search/vsindexing.cpp
    search/vslexemsearch.cpp
    search/vslinkindex.cpp
    search/vsspeedsearch.cpp
    search/vswordsearch.cpp
    search/vweighteddocsetlist.cpp
    searchforms/vwxwordpages.cpp
    service/vscards.cpp
    service/vsupdateexport.cpp
    service/vsupdatereception.cpp
    shell/vwxbuttons.cpp
    shell/vwxshortcutdlg.cpp
    storage/vskeylist.cpp
    storage/vsmodulebase.cpp
    view/vparagraphedit.cpp
    view/vsdfcommands.cpp
    view/vtableedit.cpp
    view/vwxsdfview.cpp
)
set(vlaw_unity_alone_tests
    admin/vuserparamscore_test.cpp
    admin/vusersdlgcore_test.cpp
    docwindows/vcardeditor_test.cpp
    docwindows/vcardfieldrules_test.cpp
    docwindows/vcardfromtext_test.cpp
    docwindows/vdescriptorrenderer_test.cpp
    docwindows/vdocedit_roads_test.cpp
    docwindows/vdocedit_test.cpp
    docwindows/vdocexport_test.cpp
    docwindows/vdocprint_test.cpp
    docwindows/vdoctextdescriptor_test.cpp
    docwindows/vdoctextedit_test.cpp
    docwindows/vexportrun_test.cpp
    docwindows/vgallerycore_test.cpp
    docwindows/vloaders_test.cpp
    docwindows/vnavigator_test.cpp
    docwindows/vnewdocument_test.cpp
    docwindows/vrenderermarks_test.cpp
    docwindows/vrutownd_test.cpp
    docwindows/vspellrun_test.cpp
    docwindows/vtextfind_test.cpp
    docwindows/window/vdoclinkcard_window_test.cpp
    docwindows/window/vdoclock_window_test.cpp
    docwindows/window/vedit_keys_window_test.cpp
    docwindows/window/vwxdocservices_test.cpp
    docwindows/window/vwxexport_window_test.cpp
    docwindows/window/vwxfindtools_test.cpp
    lists/vdoclistdescriptor_test.cpp
    lists/vlawlistcore_test.cpp
    lists/vlawlistrenderer_test.cpp
    lists/vsmarcer_test.cpp
    lists/vsmarcerfiling_test.cpp
    lists/vsmarceritem_test.cpp
    lists/window/cardfield_test.cpp
    lists/window/listexport_test.cpp
    lists/window/scheme_test.cpp
    searchforms/vwizardpages_test.cpp
    shell/window/print_test.cpp
)
set(vlaw_unity_alone_tools
    gallery/gallery_bookmarkdialogs.cpp
    gallery/gallery_docgallery.cpp
    gallery/gallery_docservices.cpp
    gallery/gallery_editor.cpp
    gallery/gallery_editortable.cpp
    gallery/gallery_finding.cpp
)
list(TRANSFORM vlaw_unity_alone_src PREPEND ${PROJECT_SOURCE_DIR}/src/)
list(TRANSFORM vlaw_unity_alone_tests PREPEND ${PROJECT_SOURCE_DIR}/tests/)
list(TRANSFORM vlaw_unity_alone_tools PREPEND ${PROJECT_SOURCE_DIR}/tools/)
set_source_files_properties(${vlaw_unity_alone_src} DIRECTORY ${PROJECT_SOURCE_DIR}/src
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
set_source_files_properties(${vlaw_unity_alone_tools} DIRECTORY ${PROJECT_SOURCE_DIR}/tools
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
if(VLAW_TESTS)
  set_source_files_properties(${vlaw_unity_alone_tests} DIRECTORY ${PROJECT_SOURCE_DIR}/tests
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()
