/*
 * Shows a merge::ChangeList in a dialog with three parts: a fixed table of counts for each table,
 * a sortable and filterable list of changed records backed by ChangesModel, and the fields of the
 * current record. The two combo boxes and the search box feed applyFilter, which passes the filter
 * to the model and updates the "shown" count. A change of current row or a model reset reaches
 * showDetails, which rebuilds the details model. The list is shared with the model through list_,
 * and saving as CSV writes the whole list whatever the filters show. setAction can add one more
 * button before Close; when its callback returns true, the dialog is accepted.
 */
#include "changes/ChangesWindow.h"

#include "platform/ui/Dialogs.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <sstream>

namespace changes {

namespace {

// An empty optional becomes "not known" rather than 0, so an unknown count is never shown as if
// nothing had happened.
QString number(const std::optional<std::int32_t>& count) {
    return count ? QString::number(*count) : QStringLiteral("not known");
}

// Sets both the object name, by which the widget can be found, and the accessible name that
// assistive tools read out.
void name(QWidget* control, const char* objectName, const QString& accessible) {
    control->setObjectName(QString::fromLatin1(objectName));
    control->setAccessibleName(accessible);
}

QPushButton* button(const QString& caption, QWidget* parent) {
    auto* made = new QPushButton(caption, parent);
    // With autoDefault off, giving a button focus does not make it the dialog's default button,
    // which Enter would then press.
    made->setAutoDefault(false);
    return made;
}

} // namespace

// The counts table as plain text, one newline-ended line per table in list order. For example, a
// table "Lodges" with 3 added, 1 overwritten and an empty leftAlone gives "Lodges: 3 added, 1
// overwritten, not known left alone\n". An empty list gives an empty string.
QString countsText(const merge::ChangeList& list) {
    QString text;
    for (const merge::TableChanges& table : list.tables)
        text += QStringLiteral("%1: %2 added, %3 overwritten, %4 left alone\n")
                    .arg(QString::fromStdString(table.table))
                    .arg(table.added)
                    .arg(table.overwritten)
                    .arg(number(table.leftAlone));
    return text;
}

ChangesWindow::ChangesWindow(const QString& title, std::shared_ptr<const merge::ChangeList> list,
                             const QString& about, QWidget* parent)
    : QDialog(parent), list_(std::move(list)) {
    setWindowTitle(title);
    setObjectName(QStringLiteral("ChangesWindow"));
    setAccessibleName(title);
    setSizeGripEnabled(true);
    // Roomy, but never larger than the screen it opens on (a scaled
    // desktop has fewer logical pixels).
    QSize size(900, 620);
    // Uses the parent's screen, or else the primary screen; with neither, the window stays
    // 900x620. For example, an available area of 800x600 bounds it to 720x540, while 1920x1080
    // leaves 900x620.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(size);
    auto* layout = new QVBoxLayout(this);

    about_ = new QLabel(about, this);
    about_->setWordWrap(true);
    // The text can be selected and copied, by mouse or by keyboard, but not edited.
    about_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    name(about_, "about", QStringLiteral("About these changes"));
    about_->setAccessibleDescription(about);
    layout->addWidget(about_);

    // One row per table in list order, and four columns that match the four cells built below for
    // each row.
    counts_ = new QTableWidget(static_cast<int>(list_->tables.size()), 4, this);
    counts_->setHorizontalHeaderLabels({QStringLiteral("Table"), QStringLiteral("Added"),
                                        QStringLiteral("Overwritten"),
                                        QStringLiteral("Left alone (not newer)")});
    counts_->verticalHeader()->hide();
    counts_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    counts_->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < counts_->rowCount(); ++row) {
        const merge::TableChanges& table = list_->tables[static_cast<std::size_t>(row)];
        const QStringList cells{QString::fromStdString(table.table), QString::number(table.added),
                                QString::number(table.overwritten), number(table.leftAlone)};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // The number columns are right-aligned; column 0, the table name, keeps the default
            // alignment.
            if (column > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            counts_->setItem(row, column, item);
        }
    }
    counts_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    counts_->resizeRowsToContents();
    // The height fits the header plus every row, so the counts table never scrolls and gives all
    // spare height to the lists below. This takes row 0's height as every row's. With no tables
    // the row count is 0, which leaves only the header height plus 4.
    counts_->setFixedHeight(counts_->horizontalHeader()->sizeHint().height() +
                            counts_->rowCount() * counts_->rowHeight(0) + 4);
    name(counts_, "counts", QStringLiteral("Counts per table"));
    layout->addWidget(counts_);

    auto* filters = new QHBoxLayout;
    auto* tableLabel = new QLabel(QStringLiteral("&Table:"), this);
    table_ = new QComboBox(this);
    // "All tables" carries an empty string as its data, and that empty string is what applyFilter
    // passes when no single table is chosen.
    table_->addItem(QStringLiteral("All tables"), QString());
    for (const merge::TableChanges& table : list_->tables)
        table_->addItem(QString::fromStdString(table.table), QString::fromStdString(table.table));
    tableLabel->setBuddy(table_);
    name(table_, "tableFilter", QStringLiteral("Table filter"));
    auto* kindLabel = new QLabel(QStringLiteral("C&hange:"), this);
    kind_ = new QComboBox(this);
    // applyFilter casts the current index straight to ChangesModel::KindFilter, so these three
    // items must stay in the order of that enum.
    kind_->addItems(
        {QStringLiteral("All changes"), QStringLiteral("Added"), QStringLiteral("Overwritten")});
    kindLabel->setBuddy(kind_);
    name(kind_, "kindFilter", QStringLiteral("Change filter"));
    auto* searchLabel = new QLabel(QStringLiteral("&Search:"), this);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("a key or a value"));
    search_->setClearButtonEnabled(true);
    searchLabel->setBuddy(search_);
    name(search_, "search", QStringLiteral("Search"));
    shown_ = new QLabel(this);
    name(shown_, "shown", QStringLiteral("Records shown"));
    filters->addWidget(tableLabel);
    filters->addWidget(table_);
    filters->addWidget(kindLabel);
    filters->addWidget(kind_);
    filters->addWidget(searchLabel);
    // Stretch factor 1 gives the search box all the spare width of the filter row.
    filters->addWidget(search_, 1);
    filters->addWidget(shown_);
    layout->addLayout(filters);

    model_ = new ChangesModel(list_, this);
    view_ = new QTableView(this);
    view_->setModel(model_);
    view_->setSortingEnabled(true);
    view_->sortByColumn(ChangesModel::Number, Qt::AscendingOrder);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->setAlternatingRowColors(true);
    // Tab moves on to the next control, as everywhere else in the window;
    // the arrow keys move within the list. Otherwise a keyboard never gets
    // past the list to the buttons.
    view_->setTabKeyNavigation(false);
    // Fixed row heights and column widths: nothing is measured per row, so
    // any number of rows opens and scrolls at once.
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row is one font height plus 6 pixels tall, so no row needs to be measured.
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view_->horizontalHeader()->setStretchLastSection(true);
    // Column widths are set in average character widths; at 7 pixels a character, Key gets 252
    // pixels. The last column stretches to fill what is left.
    const int character = view_->fontMetrics().averageCharWidth();
    view_->setColumnWidth(ChangesModel::Number, character * 8);
    view_->setColumnWidth(ChangesModel::Table, character * 12);
    view_->setColumnWidth(ChangesModel::Kind, character * 13);
    view_->setColumnWidth(ChangesModel::Key, character * 36);
    name(view_, "changes", QStringLiteral("Changes"));
    // Stretch 3 here against 1 for details: of the height left after the fixed parts, the list
    // gets three quarters.
    layout->addWidget(view_, 3);

    // The "&F" mnemonic focuses details_ through the buddy set below. showDetails rewrites this
    // text but keeps the "&F" prefix, so Alt+F goes on working.
    detailsLabel_ = new QLabel(QStringLiteral("&Fields of the selected record:"), this);
    layout->addWidget(detailsLabel_);
    detailsModel_ = new QStandardItemModel(0, 3, this);
    detailsModel_->setHorizontalHeaderLabels(
        {QStringLiteral("Field"), QStringLiteral("Old value"), QStringLiteral("New value")});
    details_ = new QTableView(this);
    details_->setModel(detailsModel_);
    details_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    details_->setTabKeyNavigation(false);
    details_->verticalHeader()->hide();
    details_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    detailsLabel_->setBuddy(details_);
    name(details_, "details", QStringLiteral("Fields of the selected record"));
    layout->addWidget(details_, 1);

    auto* buttons = new QHBoxLayout;
    save_ = button(QStringLiteral("Save as CSV..."), this);
    save_->setToolTip(QStringLiteral("Save every record of the list, whatever the filters show, "
                                     "as a CSV file"));
    name(save_, "saveCsv", QStringLiteral("Save as CSV..."));
    close_ = button(QStringLiteral("Close"), this);
    close_->setToolTip(QStringLiteral("Close this window"));
    name(close_, "close", QStringLiteral("Close"));
    buttons->addWidget(save_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    // Each filter control runs applyFilter on every change, and for the search box that means
    // every keystroke.
    connect(table_, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    connect(search_, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    // Both the move of the current row and a model reset reach showDetails, so the details follow
    // either one.
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { showDetails(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { showDetails(); });
    connect(save_, &QPushButton::clicked, this, [this] { saveAs(); });
    // Close rejects the dialog; only the action button set by setAction can accept it.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    // The first call fills in the "shown" count and, when there are rows, makes row 0 current,
    // which reaches showDetails through currentRowChanged.
    applyFilter();
    view_->setFocus();
}

ChangesWindow::~ChangesWindow() = default;

// The first call makes the button and puts it just before Close; later calls only change its
// caption, tooltip, name and callback. A click accepts the dialog and sets acted_ only when the
// callback returns true, so a false result leaves the window open.
void ChangesWindow::setAction(const QString& caption, const QString& tip,
                              std::function<bool()> act) {
    if (!action_) {
        action_ = button(caption, this);
        // This cast holds only because the buttons row is the last item the constructor adds to
        // the dialog's layout; anything added after it would break it.
        auto* buttons = static_cast<QHBoxLayout*>(layout()->itemAt(layout()->count() - 1));
        buttons->insertWidget(buttons->indexOf(close_), action_);
        setTabOrder(action_, close_);
        // The lambda calls act_, not a copied callback, so a later setAction swaps the callback
        // without a second connection.
        connect(action_, &QPushButton::clicked, this, [this] {
            if (act_ && act_()) {
                acted_ = true;
                accept();
            }
        });
    }
    action_->setText(caption);
    action_->setToolTip(tip);
    name(action_, "action", caption);
    act_ = std::move(act);
}

void ChangesWindow::applyFilter() {
    // currentIndex() is -1 when no item is current; clamping turns that into index 0, "All
    // changes", before the cast to the enum.
    const auto kind = static_cast<ChangesModel::KindFilter>(std::max(0, kind_->currentIndex()));
    model_->setFilter(table_->currentData().toString(), kind, search_->text().trimmed());
    // For example, "12 of 40 records": the rows left after the filter, against the model's total.
    shown_->setText(
        QStringLiteral("%1 of %2 records").arg(model_->rowCount()).arg(model_->total()));
    // Row 0 is made current only when nothing is current, so a current row the model still holds
    // after the filter stays.
    if (model_->rowCount() > 0 && !view_->currentIndex().isValid())
        view_->setCurrentIndex(model_->index(0, 0));
}

void ChangesWindow::showDetails() {
    // The old rows are always cleared first, so a null or added change leaves the details table
    // empty.
    detailsModel_->removeRows(0, detailsModel_->rowCount());
    const merge::Change* change = model_->changeAt(view_->currentIndex().row());
    if (!change)
        return;
    // An added record has no old values, so the label names only its key and the table gets no
    // rows.
    if (change->added) {
        detailsLabel_->setText(QStringLiteral("&Fields of the selected record: added, with the "
                                              "key %1")
                                   .arg(ChangesModel::keyText(*change)));
        return;
    }
    // One field gives "1 field changed", and three give "3 fields changed".
    detailsLabel_->setText(QStringLiteral("&Fields of the selected record: %1 changed")
                               .arg(change->fields.size() == 1
                                        ? QStringLiteral("1 field")
                                        : QStringLiteral("%1 fields").arg(change->fields.size())));
    for (const merge::Change::Field& field : change->fields)
        detailsModel_->appendRow({new QStandardItem(QString::fromStdString(field.name)),
                                  new QStandardItem(ChangesModel::cellText(field.before)),
                                  new QStandardItem(ChangesModel::cellText(field.after))});
}

// Writes the whole list, whatever the filters show. The CSV is built in memory first, then written
// through QSaveFile, which replaces the target only on commit, so a failed open, a short write or
// a failed commit leaves any existing file as it was. The message then names the path and Qt's
// error, and the result is false.
bool ChangesWindow::saveCsv(const std::string& path) {
    std::ostringstream csv;
    merge::writeChangesCsv(csv, *list_);
    const std::string text = csv.str();
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        ui::MsgBox("The changes could not be saved to \"" + path +
                       "\": " + file.errorString().toStdString() + ".",
                   ui::ExclamationIcon, windowTitle().toStdString());
        return false;
    }
    return true;
}

void ChangesWindow::saveAs() {
    // A cancelled dialog gives no path, and nothing is written; saveCsv already tells the user of
    // any failure, so its result is not needed here.
    const auto path = ui::showSaveDialog(
        {"", "changes.csv", "CSV files (*.csv)|*.csv|All files (*)|*", "Save as CSV", 1});
    if (path)
        saveCsv(*path);
}

} // namespace changes
