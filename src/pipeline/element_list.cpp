/*
 * Keeps elements in a linked list that owns them; adding prepends, so every walk meets the newest
 * element first. An exception from an element ends the walk before the older ones.
 */
#include "pipeline/connectable.h"

namespace pipeline {

void addElement(ElementNode*& head, Connectable* element) { head = new ElementNode{head, element}; }

void startAll(ElementNode* head)
{
    for (ElementNode* n = head; n != nullptr; n = n->next) {
        if (n->element != nullptr) n->element->start();
    }
}

void finishAll(ElementNode* head)
{
    for (ElementNode* n = head; n != nullptr; n = n->next) {
        if (n->element != nullptr) n->element->finish();
    }
}

void setPropertyAll(ElementNode* head, const Property& property)
{
    for (ElementNode* n = head; n != nullptr; n = n->next) {
        if (n->element != nullptr) n->element->setProperty(property);
    }
}

// Leaves the head null, so a repeated call does nothing.
void deleteElements(ElementNode*& head) noexcept
{
    while (head != nullptr) {
        ElementNode* n = head;
        head = n->next;
        delete n->element;
        delete n;
    }
}

}  // namespace pipeline
