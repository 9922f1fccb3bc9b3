% Lists and natural numbers as inductive types, with a few
% programs over them written by folds and maps.

data nat -> C = zero: 1 -> C
              | succ: C -> C.

data list(A) -> C = nil: 1 -> C
                  | cons: A * C -> C.

data C -> stream(A) = head: C -> A
                    | tail: C -> C.

data bool -> C = false | true: 1 -> C.

def add: nat * nat -> nat
    = (x, y) => {| zero: () => x
                 | succ: n => succ n
                 |} y.

def mul: nat * nat -> nat
    = (x, y) => {| zero: () => zero
                 | succ: n => add(n, x)
                 |} y.

def length: list(A) -> nat
    = l => {| nil: () => zero
            | cons: (_, n) => succ n
            |} l.

def append: list(A) * list(A) -> list(A)
    = (xs, ys) => {| nil: () => ys
                   | cons: (a, r) => cons(a, r)
                   |} xs.

def reverse: list(A) -> list(A)
    = l => {| nil: () => nil
            | cons: (a, r) => append(r, cons(a, nil))
            |} l.

def sum: list(nat) -> nat
    = l => {| nil: () => zero
            | cons: (a, n) => add(a, n)
            |} l.

def double_all: list(nat) -> list(nat)
    = l => list{ x => add(x, x) } l.

def nats_from: nat -> stream(nat)
    = n => (| m => head: m
                 | tail: succ m
            |) n.

def take: nat * stream(A) -> list(A)
    = (n, s) => {| zero: () => nil
                 | succ: r => cons(head s, r)
                 |} n.

def is_zero: nat -> bool
    = n => {| zero: () => true
            | succ: _ => false
            |} n.

def not: bool -> bool
    = b => {| false: () => true
            | true: () => false
            |} b.

def filter{p: A -> bool}: list(A) -> list(A)
    = l => {| nil: () => nil
            | cons: (a, r) => {| true: () => cons(a, r)
                               | false: () => r
                               |} p a
            |} l.

def one = succ zero.
def two = succ one.
def three = add(one, two).

def main = take(three, nats_from two).
