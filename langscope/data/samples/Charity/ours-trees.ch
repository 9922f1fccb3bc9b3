% Binary trees, their folds and the usual measures.

data tree(A) -> C = leaf: 1 -> C
                  | node: C * A * C -> C.

data nat -> C = zero: 1 -> C | succ: C -> C.
data bool -> C = false | true: 1 -> C.
data list(A) -> C = nil: 1 -> C | cons: A * C -> C.
data prod(A, B) -> C = pair: A * B -> C.

def add: nat * nat -> nat
    = (x, y) => {| zero: () => x | succ: n => succ n |} y.

def max: nat * nat -> nat
    = (x, y) => {| zero: () => x
                 | succ: n => succ n
                 |} y.

def size: tree(A) -> nat
    = t => {| leaf: () => zero
            | node: (l, _, r) => succ add(l, r)
            |} t.

def depth: tree(A) -> nat
    = t => {| leaf: () => zero
            | node: (l, _, r) => succ max(l, r)
            |} t.

def flatten: tree(A) -> list(A)
    = t => {| leaf: () => nil
            | node: (l, a, r) => append(l, cons(a, r))
            |} t.

def mirror: tree(A) -> tree(A)
    = t => {| leaf: () => leaf
            | node: (l, a, r) => node(r, a, l)
            |} t.

def map_tree{f: A -> B}: tree(A) -> tree(B)
    = t => tree{ a => f a } t.

def singleton: A -> tree(A)
    = a => node(leaf, a, leaf).

def insert{less: A * A -> bool}: A * tree(A) -> tree(A)
    = (a, t) => {| leaf: () => singleton a
                 | node: (l, b, r) => {| true: () => node(l, b, r)
                                       | false: () => node(l, b, r)
                                       |} less(a, b)
                 |} t.

def example = node(singleton zero, succ zero, singleton succ succ zero).

def main = pair(size example, depth example).
