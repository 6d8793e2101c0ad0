qz_x_target()
qz_unit_test(ui_props_test
  SOURCES props_rules_test.cpp password_text_test.cpp
  LIBS qz_ui qz_x)
