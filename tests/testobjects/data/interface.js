// Tests for the script interface table; nothing runs.
var top, sub, plain, other;

function connect() {
    top = to.createTest('Top', 'fnTop', 100, 1);
    sub = to.createTest(top, 'Sub', 'fnSub');
    plain = top.createCondition(10, 'twice', 'A');
    top.createCondition(10, 'twice', 'B');
    top.createWatchDog(10, 'dog', 'tick');
    other = to.createInvisibleTest('Hidden', '');
}
