// The records of a module's data models: Model and Field as a model file
// declares them, completed by the view file (list columns, layout, actions,
// related lists, sections) and the module loader (names, tag and link
// models), with the questions the rest of the server asks of them (rights,
// permissions, table and link names, typed defaults, the UI form of a field).
//
// Thread-safety: plain values. A loaded model is shared read-only
// (std::shared_ptr<const Model>); only the loader writes it before that.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/errorx/error.h"

namespace pkg::models {

// One <field> element as written: every attribute by local name (the last
// of a repeated name), the default told apart as present or absent.
struct RawOption {
  std::string Value, Label, Variant, Ref;
};
struct RawField {
  std::map<std::string, std::string, std::less<>> Attrs;
  std::vector<RawOption> Options;

  // The attribute's text; empty when absent.
  const std::string& Get(std::string_view name) const;
  bool Has(std::string_view name) const { return Attrs.find(name) != Attrs.end(); }
};

struct Option {
  std::string Value;
  std::string Label;
  std::string Variant;
  std::string Ref;
  std::string RefDesc;
  bool RefCanCreate = false;
};

// A value a caller is about to write, as BoundsProblem judges it.
struct OtherValue {
  std::string TypeName;  // what %T prints
};
using BoundValue = std::variant<std::monostate, int64_t, int32_t, double, float, std::string, OtherValue>;

// A broken bound: a translation key and its arguments.
struct BoundsMessage {
  std::string Format;  // empty: within bounds
  std::vector<vesk::text::Arg> Args;
};

struct Field {
  std::string Name;
  std::string Type;
  std::string Label;
  std::string Group;
  int64_t GroupId = 0;
  int64_t DetailOrder = 0;
  bool Header = false;
  std::string Default;
  bool HasDefault = false;
  std::string UiDefault;
  std::string UiDefaultValue;  // the resolved setting, filled when described
  std::string UiDefaultLabel;
  std::string DefaultEndpoint;
  std::string DefaultField;
  bool Nullable = false;
  bool Unsigned = false;
  std::string Ref;
  std::string RefLabel;
  bool RefCanCreate = false;
  std::string RefDesc;
  std::string RefDescType;
  std::string RefColorField;
  bool RefTagPool = false;
  std::string RefReorder;
  std::string Desc;
  std::string RefFilter;
  std::string FreeTextField;
  std::string Link;
  bool Validity = false;
  std::vector<std::string> RefFields;
  std::optional<bool> ForeignKey;
  std::string DeleteRule;
  bool Transient = false;
  std::string Formula;
  std::string Help;
  std::string EmptyText;
  std::string Widget;
  bool Star = false;
  bool Condition = false;
  bool Markdown = false;
  bool Multiple = false;
  bool Icon = false;
  bool Duration = false;
  std::vector<std::string> Units;
  bool QuickEdit = false;
  std::string Language;
  int64_t Colspan = 0;
  int64_t Height = 0;
  bool NoLabel = false;
  bool Readonly = false;
  bool Updatable = false;
  bool Hidden = false;
  std::string Wipe;
  std::string Anonymize;
  bool Utc = false;
  bool Sum = false;
  bool Internal = false;
  bool Private = false;
  bool NoHistory = false;
  std::string Perm;
  std::string EditPerm;
  std::vector<Option> Options;
  std::string URL;
  std::string DbType;
  std::string Module;
  std::string WrittenBy;
  std::string Path;
  std::string FileNameField;
  bool Unique = false;
  bool Truncate = false;
  bool Translatable = false;
  std::string TranslationOf;
  std::string TranslationLang;
  bool Untrusted = false;
  bool Required = false;
  std::string Signup;
  std::string Min;
  std::string Max;
  int64_t MinLength = 0;
  int64_t MaxLength = 0;
  int64_t MaxSize = 0;
  std::string Pattern;
  bool Public = false;
  std::string ObjectFit;
  std::string ObjectPosition;
  std::string TransientType;
  bool APIExclude = false;
  std::string HideIf;
  std::string ReadonlyIf;
  std::vector<std::string> RefModels;
  std::string RefIdField;
  std::string Composite;
  int64_t CompositeId = 0;
  std::string CompositeLabel;

  // The field with its view overrides applied (a copy; this one unchanged).
  vesk::Result<Field> ForUI() const;
  bool IsUnreadable() const;
  bool StoresText() const;
  int64_t ColumnWidth() const;
  bool IsTransient() const;
  bool IsNumber() const;
  using Value = std::variant<int64_t, double, bool, std::string>;
  // The default as a typed value; none when absent or not convertible.
  std::optional<Value> DefaultValue() const;
  std::string SetLinkTable(std::string_view ownerModelName) const;
  std::string SetLinkPhysicalTable(const struct Model& owner) const;
  std::string SetOwnerColumn(std::string_view ownerModelName) const;
  std::string SetRefColumn() const;
  // Whether v breaks the bounds (a message) or cannot be judged (an error).
  vesk::Result<BoundsMessage> BoundsProblem(const BoundValue& v) const;

  // The view file's <field> elements for this field, applied by ForUI.
  std::vector<RawField> uiOverrides;
};

struct HistoryPolicy {
  bool Create = false;
  bool Update = false;
  bool Delete = false;
  bool Any() const { return Create || Update || Delete; }
};

struct Action {
  std::string Name;
  std::string Label;
  std::string Handler;
  std::string Icon;
  std::string Group;
  std::string Variant;
  std::string Placement;
  std::string VisibleIf;
  std::string DisabledIf;
  std::string Perm;
  bool Selection = false;
};

struct RelatedListColumn {
  std::string Name;
  std::string Label;
};

struct RelatedList {
  std::string Ref;
  std::string Field;
  std::string Label;
  std::string HideIf;
  bool HideIfEmpty = false;
  std::string CreateIf;
  std::vector<RelatedListColumn> Columns;
  std::string SumLabel;
  bool Aside = false;
  std::vector<Action> Actions;
};

struct ListColumn {
  std::string Name;
  std::string Label;
  std::string HideIf;
};

struct LayoutNode {
  std::string Kind;
  std::vector<LayoutNode> Children;
  std::string Title;
  int64_t GroupId = 0;
  int64_t Cols = 0;
  std::string HideIf;
  std::string ReadonlyIf;
  std::string Text;
  int64_t BannerId = 0;
  std::string Variant;
  std::string Link;
  std::string Href;
};

struct Section {
  std::string Name;
  std::string Field;
};

struct Model {
  std::optional<int64_t> ID;
  std::string Name;
  std::string Label;
  std::string PluralLabel;
  std::string Desc;
  std::vector<std::string> Title;
  std::string Key;
  std::string Subtitle;
  std::string Avatar;
  std::string Icon;
  std::vector<ListColumn> ListColumns;
  std::string Module;
  std::vector<pkg::models::Field> Fields;
  bool SoftDelete = false;
  bool Timestamps = false;
  bool Audit = false;
  HistoryPolicy History;
  bool RequiresTransaction = false;
  bool Readonly = false;
  bool Insertable = false;
  bool Updatable = false;
  bool Deletable = false;
  bool Duplicable = false;
  bool API = false;
  std::string Anchor;
  std::string AnchorIdField;
  std::string AnchorModel;
  bool Owned = false;
  std::string OwnerField;
  bool CustomFields = false;
  bool TagPool = false;
  bool SetValidity = false;
  bool Hidden = false;
  std::string Anonymize;
  std::string Copy;
  std::string Wipe;
  bool System = false;
  std::string Permission;
  std::string Realm;
  std::string DefaultOrder;
  std::string Reorder;
  bool RowDelete = false;
  bool ReturnOnSave = false;
  bool AlwaysEditable = false;
  bool Dialog = false;
  std::string FormStyle;
  std::string EditIf;
  std::string HideIf;
  bool ManualID = false;
  std::vector<pkg::models::Action> Actions;
  std::vector<pkg::models::RelatedList> RelatedLists;
  std::vector<pkg::models::Section> Sections;
  std::vector<LayoutNode> Layout;
  std::string Extends;
  bool PresentationOnly = false;
  std::vector<std::vector<std::string>> UniqueIndexes;
  std::vector<std::vector<std::string>> Indexes;
  // A factory of a fresh record; never set by this package.
  std::function<void*()> NewInstance;

  void ApplyActionHandlerDefaults();
  std::string AnchorIDColumn() const;
  std::string ExtensionAnchor() const;
  bool AllowsCreate() const { return Insertable && !Readonly; }
  bool AllowsUpdate() const { return Updatable && !Readonly; }
  bool AllowsDelete() const { return Deletable && !Readonly; }
  bool AllowsWrite() const { return AllowsCreate() || AllowsUpdate(); }
  bool AllowsFieldUpdate(std::string_view field) const;
  bool HasUpdatableFields() const;
  std::string ViewPermission() const;
  std::string EditPermission() const;
  std::string FullPermission() const;
  std::string OwnPermission() const;
  std::string TableName() const { return Name; }
  std::string Leaf() const;
  // The first field of this name, or null.
  const pkg::models::Field* Field(std::string_view name) const;
  pkg::models::Field* Field(std::string_view name);
  bool HasEncryptedField() const;
  std::vector<pkg::models::Field> SetFields() const;
  bool HasSoftDelete() const { return SoftDelete; }
  bool IsCompositeUniqueMember(std::string_view field) const;
};

// "crm_contact" → {"crm", "contact"}; no underscore → {"", name}.
std::pair<std::string_view, std::string_view> splitQualified(std::string_view name);
// customerId + email → customerEmail; owner + name → ownerName.
std::string RefFieldAlias(std::string_view lookupField, std::string_view refField);
// crm_contact + hr_employee → crm_contactEmployee.
std::string SetLinkName(std::string_view ownerModel, std::string_view refModel);

struct SettingsRef {
  std::string Category;
  std::string Name;
  bool IsSetting = false;
};
// "Settings.sales.limit" → {sales, limit, true}; "today" → not a setting.
vesk::Result<SettingsRef> SettingsDefault(std::string_view uiDefault);

// The boolean reader of definition files: empty gives fallback, exactly
// "true" or "false", anything else an error naming the attribute.
vesk::Result<bool> parseBool(std::string_view name, std::string_view value, bool fallback);
// Splits at commas, trims each entry, drops empty ones.
std::vector<std::string> splitRefFields(std::string_view text);
// Whether some lookup field projects a ref field under this alias.
bool IsRefFieldAliasName(const std::vector<pkg::models::Field>& fields, std::string_view name);

}  // namespace pkg::models
