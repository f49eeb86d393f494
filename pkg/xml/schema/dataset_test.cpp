#include "pkg/xml/schema/dataset.h"

#include <gtest/gtest.h>

#include <string>

namespace pkg::xml::schema {
namespace {

std::string parse(const std::string& body, const std::string& root = R"(model="sales_order" label="::Orders")") {
  auto d = ParseDatasetXML("<dataset " + root + ">" + body + "</dataset>");
  return d ? "<ok>" : d.error().Text();
}

const std::string kMeasure = R"(<measure name="n" label="::N" agg="count"/>)";

TEST(ParseDatasetXML, ReadsAndSerializes) {
  auto d = ParseDatasetXML(
      R"(<dataset model="sales_order" label="::Orders" filter="state = 'done'" xmlns:x="urn:x" x:note="ok">)"
      R"(<measure name="total" label="::Total" agg="sum" field="amount" fallback="net" format="money"/>)"
      R"(<dimension name="age" label="::Age" from="createdAt" to="closedAt" unit="weeks">)"
      R"(<bucket to="1" label="::1w"/><bucket to="4" label="::4w"/><bucket label="::More"/></dimension>)"
      R"(<dimension name="state" field="state" label="::State"/></dataset>)");
  ASSERT_TRUE(d) << d.error().Text();
  ASSERT_EQ(d->Dimensions.size(), 2u);
  EXPECT_EQ(d->Dimensions[0]->Buckets.size(), 3u);
  EXPECT_EQ(MarshalJSON(*d),
            R"({"model":"sales_order","label":"::Orders","filter":"state = 'done'","dimensions":[{"name":"age",)"
            R"("label":"::Age","from":"createdAt","to":"closedAt","unit":"weeks","buckets":[{"to":"1","label":"::1w"},)"
            R"({"to":"4","label":"::4w"},{"label":"::More"}]},{"name":"state","field":"state","label":"::State"}],)"
            R"("measures":[{"name":"total","label":"::Total","agg":"sum","field":"amount","fallback":"net",)"
            R"("format":"money"}]})");
}

TEST(ParseDatasetXML, Failures) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {"", "dataset: at least one measure is required"},
      {R"(<dimension name="n" field="x" label="::N"/>)" + kMeasure, "dataset: duplicate name \"n\""},
      {R"(<dimension name="order-date" field="x" label="::D"/>)" + kMeasure,
       "dataset: dimension \"order-date\" needs a plain alphanumeric name"},
      {R"(<dimension name="d" field="x"/>)" + kMeasure, "dataset: dimension \"d\": label is required"},
      {R"(<dimension name="d" label="::D"/>)" + kMeasure, "dataset: dimension \"d\": field is required"},
      {R"(<dimension name="d" label="::D" field="x" unit="days"/>)" + kMeasure,
       "dataset: dimension \"d\": a unit and buckets belong to an elapsed dimension, which is declared with from and "
       "to instead of a field"},
      {R"(<dimension name="d" label="::D" field="x" from="a"/>)" + kMeasure,
       "dataset: dimension \"d\": field and from/to are exclusive"},
      {R"(<dimension name="d" label="::D" from="a"/>)" + kMeasure,
       "dataset: dimension \"d\": an elapsed dimension needs both from and to"},
      {R"(<dimension name="d" label="::D" from="a" to="b" unit="months"/>)" + kMeasure,
       "dataset: dimension \"d\": unknown unit \"months\". Valid: minutes, hours, days, weeks"},
      {R"(<dimension name="d" label="::D" from="a" to="b" unit="days"><bucket label="x"/></dimension>)" + kMeasure,
       "dataset: dimension \"d\": an elapsed dimension needs at least two buckets — the stretches it groups into"},
      {R"(<dimension name="d" label="::D" from="a" to="b" unit="days"><bucket to="5" label="a"/><bucket to="5" label="b"/><bucket label="c"/></dimension>)" +
           kMeasure,
       "dataset: dimension \"d\": the buckets go up, and 5 does not come after 5"},
      {R"(<dimension name="d" label="::D" from="a" to="b" unit="days"><bucket to="10" label="a"/><bucket to="2.5" label="b"/><bucket label="c"/></dimension>)" +
           kMeasure,
       "dataset: dimension \"d\": the buckets go up, and 2.5 does not come after 10"},
      {R"(<dimension name="d" label="::D" from="a" to="b" unit="days"><bucket to="1" label="a"/><bucket to="2" label="b"/></dimension>)" +
           kMeasure,
       "dataset: dimension \"d\": the last bucket is the rest, so it carries no bound"},
      {R"(<dimension name="d" label="::D" from="a" to="b" unit="days"><bucket label="a"/><bucket label="b"/></dimension>)" +
           kMeasure,
       "dataset: dimension \"d\": only the last bucket may be open ended; every other one says what it reaches to"},
      {R"(<dimension name="d" label="::D" from="a" to="b" unit="days"><bucket to="x" label="a"/><bucket label="b"/></dimension>)" +
           kMeasure,
       "dataset: dimension \"d\": bucket to=\"x\" is not a number"},
      {R"(<dimension name="d" label="::D" from="a" to="b" unit="days"><bucket to="1"/><bucket label="b"/></dimension>)" +
           kMeasure,
       "dataset: dimension \"d\": every bucket needs a label"},
      {R"(<measure name="c" label="::C" agg="count" field="x"/>)", "dataset: measure \"c\": count takes no field or expr"},
      {R"(<measure name="f" label="::F" formula="a/b" agg="sum"/>)",
       "dataset: measure \"f\": a formula takes no agg, field or expr"},
      {R"(<measure name="f" label="::F" agg="sum" fallback="y"/>)",
       "dataset: measure \"f\": a fallback needs the field it falls back FROM"},
      {R"(<measure name="f" label="::F" agg="total"/>)", "dataset: measure \"f\": unknown agg \"total\""},
      {R"(<measure name="f" label="::F" agg="sum" field="a" format="currency"/>)",
       "dataset: measure \"f\": unknown format \"currency\""},
      {R"(<measure name="f" label="::F" agg="sum" field="a" expr="b"/>)",
       "dataset: measure \"f\": field and expr are exclusive"},
      {R"(<measure name="f" label="::F" agg="avg"/>)", "dataset: measure \"f\": avg needs a field or an expr"},
      {R"(<measure name="f.x" label="::F" agg="count"/>)", "dataset: measure \"f.x\" needs a plain alphanumeric name"},
      {R"(<measure name="f" agg="count"/>)", "dataset: measure \"f\": label is required"},
      {R"(<measure name="f" label="::F" agg="count" bogus="1"/>)", "dataset: measure: unknown attribute \"bogus\""},
      {R"(<dimension name="d" lbl="x"/>)", "dataset: dimension: unknown attribute \"lbl\""},
      {R"(<dimension name="d"><bucket upto="1"/></dimension>)", "dataset: bucket: unknown attribute \"upto\""},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.body), c.want) << c.body;
  EXPECT_EQ(parse(kMeasure), "<ok>");
  EXPECT_EQ(parse(R"(<measure name="f" label="::F" formula="a / b"/>)"), "<ok>");
  EXPECT_EQ(parse(kMeasure, R"(label="::x")"), "dataset: model is required");
  EXPECT_EQ(parse(kMeasure, R"(model="m")"), "dataset: label is required");
  EXPECT_EQ(parse(kMeasure, R"(model="m" label="x" xmlns="urn:x")"), "dataset: unknown attribute \"xmlns\"");
  auto bad = ParseDatasetXML("<menu/>");
  EXPECT_EQ(bad.error().Text(), "invalid XML syntax: expected element type <dataset> but have <menu>");
  auto broken = ParseDatasetXML("<dataset>&bomb;</dataset>");
  EXPECT_EQ(broken.error().Text().rfind("invalid XML syntax: XML syntax error on line 1", 0), 0u) << broken.error().Text();
}

}  // namespace
}  // namespace pkg::xml::schema
