#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>

namespace pevra {

class AttachmentListView;

/// The attachment list as screen readers and other assistive tools see it: a list of rows whose actions include
/// what the row draws, so that the cancel button of a running decryption is an action of its row ("Cancel")
/// rather than pixels only. Qt's own list accessibility creates its rows itself and offers no way to add to
/// them, hence this one; it keeps Qt's shape (a list of list items, a table interface, the Toggle action that
/// selects).
class AttachmentListAccessible final : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    /// The name of the action a running row offers.
    static const QString& cancelAction();
    /// For QAccessible::installFactory.
    static QAccessibleInterface* create(const QString& className, QObject* object);

    explicit AttachmentListAccessible(AttachmentListView* view);
    ~AttachmentListAccessible() override;
    Q_DISABLE_COPY_MOVE(AttachmentListAccessible)

    AttachmentListView* view() const;

    // QAccessibleInterface
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface: one column, no headers.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return selectedCellCount(); }
    int columnCount() const override { return rowCount() > 0 ? 1 : 0; }
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    QModelIndex modelIndex(int row) const;
    QAccessibleInterface* rowInterface(const QModelIndex& index) const;
    void watch(QAbstractItemModel* model) const;
    void noteJobs(int first, int last) const;
    enum class Keep { none, current, living };
    void forgetRows(Keep keep) const;

    // Rows are made when asked for and kept while their model row lives, so a tool holding one keeps it (past a
    // bound, only the current one is kept through a change).
    mutable QHash<QPersistentModelIndex, QAccessible::Id> m_rows;
    mutable QPointer<QAbstractItemModel> m_model;
    mutable QList<QMetaObject::Connection> m_watch;
};

} // namespace pevra
