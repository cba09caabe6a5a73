/*
 * Checks that a coordinate prints its doubles without loss in XML and SQL text, and that elements'
 * self pointers follow a vector's growth.
 */
#include <gtest/gtest.h>

#include <vector>

#include "codec/xml_indent.h"
#include "schema/workunit_values.h"

TEST(Smoke, Coordinate) {
  coordinate_t c;
  c.time = 2455000.5;
  c.ra = 0.5;
  c.dec = 1e-07;
  EXPECT_EQ(c.print_xml(0, 0, 0, "coordinate_t"),
            "<coordinate_t>\n  <time>2455000.5</time>\n  <ra>0.5</ra>\n  <dec>1e-07</dec>\n</coordinate_t>\n");
  EXPECT_EQ(c.print(0, 0, 0), "ROW(2455000.5,0.5,1e-07)");
  std::vector<coordinate_t> v(3);
  v.resize(100);
  for (auto& e : v) EXPECT_EQ(e.self_ref.get(), &e);
}
