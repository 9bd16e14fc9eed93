/*
 * Gives assistive tools a view of the attachment list. create() is the factory that hands an
 * AttachmentListAccessible to each AttachmentListView, which then acts as a list and as a
 * one-column table. Its rows are AttachmentRowAccessible objects made on demand, registered with
 * QAccessible and held in m_rows by persistent index, so a row asked for twice gives the same
 * interface. watch() ties the held rows to whichever model the view shows: structural changes
 * prune them and JobRole changes become busy and description events. A model switch or the list's
 * destruction deletes every held row, and selection reads and writes go straight to the view's
 * QItemSelectionModel.
 */
#include "browser/AttachmentListAccessible.h"

#include "browser/AttachmentListModel.h"
#include "browser/AttachmentListView.h"

#include <QItemSelectionModel>

namespace pevra {

namespace {

// One row of the list. It holds a persistent index, so it follows its row through inserts, moves and sorting,
// and says it is gone (isValid) once the row is.
class AttachmentRowAccessible final : public QAccessibleInterface,
                                      public QAccessibleTableCellInterface,
                                      public QAccessibleActionInterface
{
public:
    // m_wasRunning is declared after m_view and m_index and so is set last, from the row's real
    // state; the first noteJob() fires only on an actual change.
    AttachmentRowAccessible(AttachmentListView* view, const QModelIndex& index)
        : m_view(view)
        , m_index(index)
        , m_wasRunning(isRunning())
    {}

    const QPersistentModelIndex& index() const { return m_index; }

    /// Tells listening tools when a decryption of this row starts or ends: the row turns busy and its
    /// description and actions change. Progress alone says nothing; a tool reads it when it asks.
    void noteJob()
    {
        const bool running = isRunning();
        // Only the start or end of a job fires events; a progress tick that leaves the row running
        // returns here.
        if (running == m_wasRunning)
            return;
        m_wasRunning = running;
        QAccessible::State busy;
        busy.busy = true;
        QAccessibleStateChangeEvent stateChanged(this, busy);
        QAccessible::updateAccessibility(&stateChanged);
        QAccessibleEvent described(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&described);
    }

    // Comparing models makes every held row invalid once the view shows another model, even if the
    // old model still exists.
    bool isValid() const override { return m_view && m_index.isValid() && m_index.model() == m_view->model(); }
    // A row is no QObject; tools reach it through its registered id and through its parent, the
    // list's own interface.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            // The accessible text wins; a row without one is read by its display text.
            const QString name = m_index.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect is in viewport coordinates. A null rect gives an empty one; otherwise it is
        // shifted by the viewport's global origin, e.g. a row at (0, 40) in a viewport at (300,
        // 200) on screen reports (300, 240).
        const QRect onViewport = m_view->visualRect(m_index);
        if (onViewport.isNull())
            return {};
        return onViewport.translated(m_view->viewport()->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QRect onViewport = m_view->visualRect(m_index);
        // Offscreen when the view is hidden or the row lies outside the viewport's visible
        // rectangle, such as a row scrolled away.
        if (!m_view->isVisible() || !m_view->viewport()->rect().intersects(onViewport))
            state.offscreen = true;
        const auto mode = m_view->selectionMode();
        // Selection states appear only where the view allows selection; multiSelectable and
        // extSelectable each follow their exact mode.
        if (mode != QAbstractItemView::NoSelection) {
            state.selectable = true;
            state.multiSelectable = mode == QAbstractItemView::MultiSelection;
            state.extSelectable = mode == QAbstractItemView::ExtendedSelection;
            state.selected = isSelected();
        }
        state.focusable = m_view->focusPolicy() != Qt::NoFocus;
        // Focused only when the list has focus and this row is the current one.
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        state.disabled = !m_view->isEnabled() || !(m_index.flags() & Qt::ItemIsEnabled);
        state.busy = isRunning();
        return state;
    }

    // Only the table-cell and action interfaces are offered; any other type gives null.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        switch (type) {
        case QAccessible::TableCellInterface:
            return static_cast<QAccessibleTableCellInterface*>(this);
        case QAccessible::ActionInterface:
            return static_cast<QAccessibleActionInterface*>(this);
        default:
            return nullptr;
        }
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override
    {
        return isValid() && m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return isValid() ? m_index.row() : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // The table is the list itself, whose interface_cast offers the table interface.
    QAccessibleInterface* table() const override { return parent(); }

    // QAccessibleActionInterface. Toggle first, as on every list item: tools that "activate" an item take the
    // first action, and that must never be the one that throws work away.
    QStringList actionNames() const override
    {
        // Cancel is listed only while a job runs, so a tool sees the action list change together
        // with the busy state.
        QStringList names{toggleAction()};
        if (isRunning())
            names << AttachmentListAccessible::cancelAction();
        return names;
    }

    QString localizedActionName(const QString& name) const override
    {
        if (name == AttachmentListAccessible::cancelAction())
            return AttachmentListView::tr("Cancel");
        return QAccessibleActionInterface::localizedActionName(name);
    }

    QString localizedActionDescription(const QString& name) const override
    {
        if (name == AttachmentListAccessible::cancelAction())
            return AttachmentListView::tr("Stops decrypting this attachment");
        return QAccessibleActionInterface::localizedActionDescription(name);
    }

    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        // Toggling goes through the list's table interface, so selectRow's rules hold: nothing
        // under NoSelection, and SingleSelection clears the other rows.
        if (name == toggleAction()) {
            QAccessibleInterface* list = parent();
            if (QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr) {
                if (isSelected())
                    table->unselectRow(m_index.row());
                else
                    table->selectRow(m_index.row());
            }
        } else if (name == AttachmentListAccessible::cancelAction() && isRunning()) {
            // Checked as running again: a tool may still hold the action name from before the job
            // ended.
            m_view->requestCancel(m_index);
        }
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // A job on a row shows as a valid JobRole value; an invalid row never counts as running.
    bool isRunning() const { return isValid() && m_index.data(AttachmentListModel::JobRole).isValid(); }

    QPointer<AttachmentListView> m_view;
    QPersistentModelIndex m_index;
    bool m_wasRunning = false;
};

// Beyond this many rows held, a change keeps only the current one: every row held is a persistent index that
// each insert, removal and sort of the model must move, and a tool that walked a huge list would hold them all.
constexpr qsizetype heldRowsKeptThroughChanges = 1024;

} // namespace

const QString& AttachmentListAccessible::cancelAction()
{
    // One static name is shared by actionNames, localizedActionName and doAction, which compare
    // strings; the name itself stays untranslated, only its localized form is translated.
    static const QString name = QStringLiteral("Cancel");
    return name;
}

QAccessibleInterface* AttachmentListAccessible::create(const QString& className, QObject* object)
{
    // The factory is asked about every class; anything but AttachmentListView gets null, leaving
    // it to other factories.
    if (className != QLatin1String(AttachmentListView::staticMetaObject.className()))
        return nullptr;
    if (auto* view = qobject_cast<AttachmentListView*>(object))
        return new AttachmentListAccessible(view);
    return nullptr;
}

AttachmentListAccessible::AttachmentListAccessible(AttachmentListView* view)
    : QAccessibleWidget(view, QAccessible::List)
{}

AttachmentListAccessible::~AttachmentListAccessible()
{
    // Cuts the model connections and deletes every held row interface while this list interface
    // still exists.
    watch(nullptr);
}

AttachmentListView* AttachmentListAccessible::view() const
{
    // object() is the view passed to the constructor, which accepts only an AttachmentListView.
    return static_cast<AttachmentListView*>(object());
}

int AttachmentListAccessible::rowCount() const
{
    const QAbstractItemModel* model = view()->model();
    // No model counts as zero rows.
    return model ? model->rowCount(view()->rootIndex()) : 0;
}

int AttachmentListAccessible::childCount() const
{
    return rowCount();
}

QModelIndex AttachmentListAccessible::modelIndex(int row) const
{
    const QAbstractItemModel* model = view()->model();
    // Rows come from the view's model column under its root index; a row out of range gives an
    // invalid index and so no child.
    return model ? model->index(row, view()->modelColumn(), view()->rootIndex()) : QModelIndex();
}

QAccessibleInterface* AttachmentListAccessible::child(int index) const
{
    return rowInterface(modelIndex(index));
}

QAccessibleInterface* AttachmentListAccessible::rowInterface(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    // The model is watched lazily, the first time one of its rows is asked for; a model switch
    // drops every row held for the old one before the new one is watched.
    if (m_model != index.model())
        watch(const_cast<QAbstractItemModel*>(index.model()));
    const QPersistentModelIndex key(index);
    // Same row, same interface: the held id is looked up first, and the persistent key keeps
    // finding it after moves.
    if (const auto found = m_rows.constFind(key); found != m_rows.constEnd())
        return QAccessible::accessibleInterface(found.value());
    auto* row = new AttachmentRowAccessible(view(), index);
    // Registered interfaces are owned by QAccessible; the list keeps only the id and deletes them
    // through forgetRows.
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(row);
    m_rows.insert(key, id);
    return row;
}

int AttachmentListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Role and parent are checked before the static_cast, so only rows of this list are cast; a
    // row's parent() is this list's interface.
    if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
        return -1;
    const auto* row = static_cast<const AttachmentRowAccessible*>(child);
    return row->isValid() ? row->index().row() : -1;
}

QAccessibleInterface* AttachmentListAccessible::childAt(int x, int y) const
{
    // Tools pass screen coordinates while indexAt wants viewport ones; a point over no row gives
    // null.
    const QPoint onViewport = view()->viewport()->mapFromGlobal(QPoint(x, y));
    return rowInterface(view()->indexAt(onViewport));
}

QAccessibleInterface* AttachmentListAccessible::focusChild() const
{
    // There is no focus child while the list itself lacks focus.
    return view()->hasFocus() ? rowInterface(view()->currentIndex()) : nullptr;
}

void* AttachmentListAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface* AttachmentListAccessible::cellAt(int row, int column) const
{
    // Only column 0 exists.
    return column == 0 ? child(row) : nullptr;
}

int AttachmentListAccessible::selectedCellCount() const
{
    // Counted by ranges: Ctrl+A on a huge folder is one range, not a list of every row.
    qsizetype count = 0;
    if (const QItemSelectionModel* selection = view()->selectionModel())
        for (const QItemSelectionRange& range : selection->selection())
            if (range.left() <= view()->modelColumn() && view()->modelColumn() <= range.right())
                count += range.height();
    return int(count);
}

QList<QAccessibleInterface*> AttachmentListAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    if (const QItemSelectionModel* selection = view()->selectionModel())
        for (const QModelIndex& index : selection->selectedRows(view()->modelColumn()))
            cells << rowInterface(index);
    return cells;
}

QList<int> AttachmentListAccessible::selectedRows() const
{
    QList<int> rows;
    if (const QItemSelectionModel* selection = view()->selectionModel())
        for (const QModelIndex& index : selection->selectedRows(view()->modelColumn()))
            rows << index.row();
    return rows;
}

bool AttachmentListAccessible::isRowSelected(int row) const
{
    const QItemSelectionModel* selection = view()->selectionModel();
    return selection && selection->isRowSelected(row, view()->rootIndex());
}

bool AttachmentListAccessible::selectRow(int row)
{
    QItemSelectionModel* selection = view()->selectionModel();
    const QModelIndex index = modelIndex(row);
    // Fails without a selection model, for a row out of range, or under NoSelection.
    if (!selection || !index.isValid() || view()->selectionMode() == QAbstractItemView::NoSelection)
        return false;
    auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    // In SingleSelection the old selection is cleared, so the chosen row replaces it.
    if (view()->selectionMode() == QAbstractItemView::SingleSelection)
        flags |= QItemSelectionModel::Clear;
    selection->select(index, flags);
    return true;
}

bool AttachmentListAccessible::unselectRow(int row)
{
    QItemSelectionModel* selection = view()->selectionModel();
    const QModelIndex index = modelIndex(row);
    if (!selection || !index.isValid())
        return false;
    // Deselecting works in any mode, NoSelection included.
    selection->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void AttachmentListAccessible::modelChange(QAccessibleTableModelChangeEvent*)
{
    // The rows follow the model's own signals (watch), which come whether or not a tool is listening.
}

void AttachmentListAccessible::watch(QAbstractItemModel* model) const
{
    // Old connections go first, then every held row, so no row outlives the model it was made for
    // before m_model changes.
    for (const QMetaObject::Connection& connection : std::as_const(m_watch))
        QObject::disconnect(connection);
    m_watch.clear();
    forgetRows(Keep::none);
    m_model = model;
    // A null model, as from the destructor, leaves nothing watched.
    if (!model)
        return;
    // The rows that live on keep their interfaces, wherever a sort or a search moved them: a tool holding the
    // focused row still holds it. Those whose row went (a reset ends them all) are dropped.
    const auto prune = [this] {
        // Over the cap only the current row's interface survives, e.g. 2000 held rows and one
        // insertion leave at most one; under it, only rows that are no longer valid are deleted.
        forgetRows(m_rows.size() > heldRowsKeptThroughChanges ? Keep::current : Keep::living);
    };
    // Connected with the view as context, so they end if the view is destroyed; m_watch keeps the
    // handles so a model switch can cut them.
    m_watch << QObject::connect(model, &QAbstractItemModel::rowsInserted, view(), prune)
            << QObject::connect(model, &QAbstractItemModel::rowsRemoved, view(), prune)
            << QObject::connect(model, &QAbstractItemModel::rowsMoved, view(), prune)
            << QObject::connect(model, &QAbstractItemModel::layoutChanged, view(), prune)
            << QObject::connect(model, &QAbstractItemModel::modelReset, view(), prune);
    m_watch << QObject::connect(
        model, &QAbstractItemModel::dataChanged, view(),
        [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
            // An empty role list means every role changed, which may include JobRole.
            if (roles.isEmpty() || roles.contains(AttachmentListModel::JobRole))
                noteJobs(topLeft.row(), bottomRight.row());
        });
}

void AttachmentListAccessible::noteJobs(int first, int last) const
{
    // An id whose interface was already deleted yields null and is passed over.
    const auto note = [](QAccessible::Id id) {
        if (auto* held = static_cast<AttachmentRowAccessible*>(QAccessible::accessibleInterface(id)))
            held->noteJob();
    };
    // A progress tick names one row: looked up, not searched for among every row held.
    if (qsizetype(last) - first < m_rows.size()) {
        for (int row = first; row <= last; ++row)
            if (const auto found = m_rows.constFind(QPersistentModelIndex(modelIndex(row))); found != m_rows.cend())
                note(found.value());
        return;
    }
    // A range wider than the rows held walks the held rows instead: rows 0 to 499 with 20 held
    // checks 20 keys, not 500 lookups.
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        if (it.key().row() >= first && it.key().row() <= last)
            note(it.value());
}

void AttachmentListAccessible::forgetRows(Keep keep) const
{
    // Only Keep::current reads the current index; otherwise it stays invalid.
    const QModelIndex current = keep == Keep::current ? view()->currentIndex() : QModelIndex();
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        QAccessibleInterface* row = QAccessible::accessibleInterface(it.value());
        // Asked nothing when all go: that is while the view is being destroyed, when no row may look at it.
        if (keep == Keep::none || !row || !row->isValid() || (keep == Keep::current && it.key() != current)) {
            // A null interface was already deleted elsewhere; its entry is still erased.
            if (row)
                QAccessible::deleteAccessibleInterface(it.value());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace pevra
